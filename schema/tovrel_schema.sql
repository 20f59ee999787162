-- Tovrel ERP: the tables that the API service reads and writes.
--
-- Runs as is on SQL Server 2012 or later, in a database created with an
-- accent-sensitive collation such as Latin1_General_CI_AS: a few tables hold one
-- name both with and without accents (IdPeca and IdPeça on Peças), and the
-- accented spelling is a computed column equal to the plain one.
-- The embedded demo database is built from this same script through the T-SQL
-- translator.
--
-- Conventions:
--   * every key is an int identity column;
--   * numeric and bit columns default to 0: the commands' INSERT ... SELECT
--     statements leave most columns out and the lists rely on 0, not NULL
--     (Inventário.IdUD + Inventário.IdKSL, ItensNF_UDs.IdOF, ...);
--   * no foreign keys: several commands write placeholder keys (0, -1) that a
--     constraint would refuse;
--   * "demo column" marks a column that an entity of the service maps although
--     the ERP's own table probably lacks it (the ERP fills it from a join); the
--     demo schema holds it so that the standard read, create and update work.

CREATE TABLE [FormaPgto] (
    [IdForma] int IDENTITY(1,1) PRIMARY KEY,
    [CodigoPgto] nvarchar(60) NULL,
    [Data1] smallint NULL DEFAULT 0,
    [Data2] smallint NULL DEFAULT 0,
    [Data3] smallint NULL DEFAULT 0,
    [Data4] smallint NULL DEFAULT 0,
    [Data5] smallint NULL DEFAULT 0,
    [Data6] smallint NULL DEFAULT 0,
    [ForaSQM] tinyint NULL DEFAULT 0,
    [GerarDC] tinyint NULL DEFAULT 0,
    [Data7] smallint NULL DEFAULT 0,
    [Data8] smallint NULL DEFAULT 0,
    [Data9] smallint NULL DEFAULT 0,
    [Data10] smallint NULL DEFAULT 0,
    [CódigoPgto] AS ([CodigoPgto])
);

CREATE TABLE [Bancos] (
    [IdBanco] int IDENTITY(1,1) PRIMARY KEY,
    [Banco] nvarchar(60) NULL,
    [NomeBanco] nvarchar(120) NULL,
    [Agencia] nvarchar(60) NULL,
    [Dac_Agencia] nvarchar(60) NULL,
    [Conta] nvarchar(60) NULL,
    [Dac_Banco] nvarchar(60) NULL,
    [Carteira] nvarchar(60) NULL,
    [Dac_AgConta] nvarchar(60) NULL,
    [Pre_multa_dia] nvarchar(60) NULL,
    [Pos_multa_dia] nvarchar(60) NULL,
    [Obs_Line2] nvarchar(max) NULL,
    [Obs_Line3] nvarchar(max) NULL,
    [Obs_Line4] nvarchar(max) NULL,
    [multa_dia] real NULL DEFAULT 0,
    [Reduzido_confirp] nvarchar(60) NULL,
    [BLayOut] nvarchar(60) NULL,
    [Cd_portador] nvarchar(60) NULL,
    [Tipo_conta] nvarchar(60) NULL,
    [Rateio] bit NULL DEFAULT 0,
    [Prefixo_rateio] nvarchar(60) NULL,
    [Cd_historico] nvarchar(60) NULL,
    [Cd_tipo_de_paga] nvarchar(60) NULL,
    [Ativa] bit NULL DEFAULT 0,
    [CodigoEmpresa] nvarchar(60) NULL,
    [SerieCheque] nvarchar(60) NULL,
    [SaldoAtualConta] real NULL DEFAULT 0,
    [SaldoConta] real NULL DEFAULT 0,
    [SaldoAplicacao] real NULL DEFAULT 0,
    [Tipo_portador] tinyint NULL DEFAULT 0,
    [Hist_Notas] nvarchar(max) NULL,
    [Hist_NFs] nvarchar(max) NULL,
    [CodigoTransmissao] nvarchar(60) NULL,
    [Complemento] nvarchar(60) NULL,
    [Convenio] nvarchar(60) NULL,
    [DiasPosVcto] int NULL DEFAULT 0,
    [DiaVCTO] tinyint NULL DEFAULT 0,
    [ValorMenor] real NULL DEFAULT 0,
    [BaseMenor] real NULL DEFAULT 0,
    [Base_VCTO] tinyint NULL DEFAULT 0,
    [DARF_Code] nvarchar(60) NULL
);

CREATE TABLE [CategoriaCV] (
    [IdCtg] int IDENTITY(1,1) PRIMARY KEY,
    [Categ] nvarchar(60) NULL,
    [Nome_categoria] nvarchar(120) NULL,
    [Nega_Laudo] tinyint NULL DEFAULT 0,
    [Exige_Carteirinha] tinyint NULL DEFAULT 0
);

CREATE TABLE [CategMP] (
    [IdCatMP] int IDENTITY(1,1) PRIMARY KEY,
    [Categoria] nvarchar(120) NULL
);

CREATE TABLE [CategMQ] (
    [IdCMAQ] int IDENTITY(1,1) PRIMARY KEY,
    [CodeCMQ] smallint NULL DEFAULT 0,
    [CategoriaMQ] nvarchar(120) NULL
);

CREATE TABLE [CategEQP] (
    [IdCatEQP] int IDENTITY(1,1) PRIMARY KEY,
    [GrupoEQP] nvarchar(60) NULL
);

CREATE TABLE [CategFISC] (
    [IdCatFISC] int IDENTITY(1,1) PRIMARY KEY,
    [CodeCF] int NULL DEFAULT 0,
    [CategoriaF] nvarchar(120) NULL,
    [DescrCateg] nvarchar(120) NULL,
    [ClasseF] float NULL DEFAULT 0,
    [OrdemGRP] int NULL DEFAULT 0,
    [IdINICIAL] real NULL DEFAULT 0,
    [EstINICIAL] real NULL DEFAULT 0,
    [EstFINAL] real NULL DEFAULT 0,
    [IdFINAL] real NULL DEFAULT 0,
    [CompFINAL] real NULL DEFAULT 0,
    [Perf_Tipo] tinyint NULL DEFAULT 0,
    [Perf_Dias] tinyint NULL DEFAULT 0,
    [MostraIV] bit NULL DEFAULT 0,
    [IdCtaCF] int NULL DEFAULT 0,
    [TPMaterial] tinyint NULL DEFAULT 0,
    [Perf_Atraso] tinyint NULL DEFAULT 0,
    [xCCi] int NULL DEFAULT 0
);

CREATE TABLE [CCusto] (
    [IdCCusto] int IDENTITY(1,1) PRIMARY KEY,
    [OrdemCC] smallint NULL DEFAULT 0,
    [Centro] nvarchar(60) NULL,
    [Rateio] bit NULL DEFAULT 0,
    [TaxaH] real NULL DEFAULT 0,
    [SGrupo] tinyint NULL DEFAULT 0,
    [Consumo_dia] real NULL DEFAULT 0
);

CREATE TABLE [Conta_Obs] (
    [IdCtaObs] int IDENTITY(1,1) PRIMARY KEY,
    [CodeCTAO] nvarchar(60) NULL,
    [Historico] nvarchar(60) NULL,
    [Cd_tipo] nvarchar(60) NULL,
    [Resp_modific] nvarchar(255) NULL,
    [Resp_criacao] nvarchar(255) NULL,
    [Dt_modificacao] datetime NULL,
    [Ativo] bit NULL DEFAULT 0,
    [RgCTAO] uniqueidentifier NULL
);

CREATE TABLE [Conta_NatFin] (
    [IdCNT] int IDENTITY(1,1) PRIMARY KEY,
    [NaturezaFin] nvarchar(60) NULL,
    [CDredf] nvarchar(60) NULL
);

CREATE TABLE [Deptos] (
    [IdDpto] int IDENTITY(1,1) PRIMARY KEY,
    [NumDpt] int NULL DEFAULT 0,
    [NomeDepto] nvarchar(120) NULL,
    [NomeDescr] nvarchar(120) NULL
);

CREATE TABLE [Especificações] (
    [IdEMP] int IDENTITY(1,1) PRIMARY KEY,
    [Chave] nvarchar(60) NULL,
    [Especificacao] nvarchar(120) NULL,
    [MPTipo] nvarchar(60) NULL,
    [Norma] nvarchar(60) NULL,
    [EstadoF] nvarchar(60) NULL,
    [Complemento] nvarchar(60) NULL,
    [TuboTipo] nvarchar(60) NULL,
    [ProtSuperficial] nvarchar(60) NULL
);

CREATE TABLE [Estados] (
    [IdUF] int IDENTITY(1,1) PRIMARY KEY,
    [IdMK] int NULL DEFAULT 0,
    [Estado] nvarchar(60) NULL,
    [NomeEstado] nvarchar(120) NULL,
    [ICMS] smallint NULL DEFAULT 0,
    [GNT] tinyint NULL DEFAULT 0,
    [ICMS_compra] real NULL DEFAULT 0,
    [PIcm] real NULL DEFAULT 0,
    [P_SubstMVA] real NULL DEFAULT 0,
    [P_SubstAI] real NULL DEFAULT 0,
    [PReducao] real NULL DEFAULT 0,
    [Nfe_FCP] real NULL DEFAULT 0,
    [Nfe_FCP_BaseLegal] nvarchar(60) NULL,
    [Nfe_pICMSInterPart] real NULL DEFAULT 0
);

CREATE TABLE [Família] (
    [IdCatFAM] int IDENTITY(1,1) PRIMARY KEY,
    [Familia] nvarchar(60) NULL,
    [CCredf] nvarchar(60) NULL,
    [CDredf] nvarchar(60) NULL,
    [PreverFM] tinyint NULL DEFAULT 0,
    [CodeFM] int NULL DEFAULT 0,
    [ShowIV] bit NULL DEFAULT 0
);

CREATE TABLE [Feriados] (
    [IdFeriado] int IDENTITY(1,1) PRIMARY KEY,
    [Feriado] datetime NULL,
    [DescriFER] nvarchar(120) NULL,
    [DiasUteis] tinyint NULL DEFAULT 0
);

CREATE TABLE [Horários] (
    [IdHora] int IDENTITY(1,1) PRIMARY KEY,
    [Inicio] datetime NULL,
    [Fim] datetime NULL,
    [Horario] nvarchar(60) NULL,
    [TipoH] float NULL DEFAULT 0
);

CREATE TABLE [MARKUP] (
    [IdMK] int IDENTITY(1,1) PRIMARY KEY,
    [MarkName] nvarchar(120) NULL,
    [NomeD1] nvarchar(120) NULL,
    [TX1] real NULL DEFAULT 0,
    [NomeD2] nvarchar(120) NULL,
    [TX2] real NULL DEFAULT 0,
    [NomeD3] nvarchar(120) NULL,
    [TX3] real NULL DEFAULT 0,
    [NomeD4] nvarchar(120) NULL,
    [TX4] real NULL DEFAULT 0,
    [NomeD5] nvarchar(120) NULL,
    [TX5] real NULL DEFAULT 0,
    [NomeD6] nvarchar(120) NULL,
    [TX6] real NULL DEFAULT 0,
    [NomeD7] nvarchar(120) NULL,
    [TX7] real NULL DEFAULT 0,
    [NomeD8] nvarchar(120) NULL,
    [TX8] real NULL DEFAULT 0,
    [NomeD9] nvarchar(120) NULL,
    [TX9] real NULL DEFAULT 0,
    [NomeD10] nvarchar(120) NULL,
    [TX10] real NULL DEFAULT 0,
    [Escopo] nvarchar(60) NULL,
    [Padrao] tinyint NULL DEFAULT 0
);

CREATE TABLE [Máquinas] (
    [IdMaq] int IDENTITY(1,1) PRIMARY KEY,
    [IdSetor] int NULL DEFAULT 0,
    [RegMQ] nvarchar(60) NULL,
    [Maquina] nvarchar(60) NULL,
    [Descricao] nvarchar(120) NULL,
    [IdCMAQ] int NULL DEFAULT 0,
    [IdRec] int NULL DEFAULT 0,
    [DataCMQ] datetime NULL,
    [Fabricante] nvarchar(60) NULL,
    [AtivoMQ] nvarchar(60) NULL,
    [Ciclo_Mv] tinyint NULL DEFAULT 0,
    [Ciclo_Md] tinyint NULL DEFAULT 0,
    [CV] real NULL DEFAULT 0,
    [Ampere] real NULL DEFAULT 0,
    [KVA] real NULL DEFAULT 0,
    [P101] int NULL DEFAULT 0,
    [P102] int NULL DEFAULT 0,
    [P103] int NULL DEFAULT 0,
    [P104] int NULL DEFAULT 0,
    [P105] int NULL DEFAULT 0,
    [P106] int NULL DEFAULT 0,
    [P107] int NULL DEFAULT 0,
    [P108] int NULL DEFAULT 0,
    [P109] int NULL DEFAULT 0,
    [P1010] int NULL DEFAULT 0,
    [P1011] int NULL DEFAULT 0,
    [P1012] int NULL DEFAULT 0,
    [P201] int NULL DEFAULT 0,
    [P202] int NULL DEFAULT 0,
    [P203] int NULL DEFAULT 0,
    [P204] int NULL DEFAULT 0,
    [P205] int NULL DEFAULT 0,
    [P206] int NULL DEFAULT 0,
    [P207] int NULL DEFAULT 0,
    [P208] int NULL DEFAULT 0,
    [P209] int NULL DEFAULT 0,
    [P2010] int NULL DEFAULT 0,
    [P2011] int NULL DEFAULT 0,
    [P2012] int NULL DEFAULT 0,
    [TpMq] tinyint NULL DEFAULT 0
);

CREATE TABLE [Modelo] (
    [IdMDL] int IDENTITY(1,1) PRIMARY KEY,
    [OrdemMDL] tinyint NULL DEFAULT 0,
    [NomeMDL] nvarchar(120) NULL,
    [TipoMDL] tinyint NULL DEFAULT 0
);

CREATE TABLE [Moedas] (
    [IdMoeda] int IDENTITY(1,1) PRIMARY KEY,
    [PrefixoM] nvarchar(60) NULL,
    [Moeda] nvarchar(60) NULL,
    [UFator] float NULL DEFAULT 0,
    [UData] datetime NULL,
    [UIdFator] int NULL DEFAULT 0
);

CREATE TABLE [OF_Improdutivos] (
    [IdImp] int IDENTITY(1,1) PRIMARY KEY,
    [CodeIMP] int NULL DEFAULT 0,
    [NomeIMP] nvarchar(120) NULL,
    [ObsIMP] nvarchar(max) NULL,
    [IdPlt] int NULL DEFAULT 0
);

CREATE TABLE [OF_Rejeitos] (
    [IdRjt] int IDENTITY(1,1) PRIMARY KEY,
    [CodeRjt] nvarchar(60) NULL,
    [NomeRjt] nvarchar(120) NULL,
    [IdPlt] int NULL DEFAULT 0
);

CREATE TABLE [Notas_Obs] (
    [IdNObs] int IDENTITY(1,1) PRIMARY KEY,
    [CodeNFO] nvarchar(60) NULL,
    [Obs] nvarchar(max) NULL
);

CREATE TABLE [Paises] (
    [IdPais] int IDENTITY(1,1) PRIMARY KEY,
    [BACEN] int NULL DEFAULT 0,
    [PAIS] nvarchar(60) NULL,
    [SIGLA] nvarchar(60) NULL
);

CREATE TABLE [Salarios_codigos] (
    [IdSalc] int IDENTITY(1,1) PRIMARY KEY,
    [TipoSC] tinyint NULL DEFAULT 0,
    [Codigo] int NULL DEFAULT 0,
    [DescrSC] nvarchar(120) NULL,
    [CodigoEXT] nvarchar(60) NULL,
    [MostrarCode] tinyint NULL DEFAULT 0,
    [FPis] tinyint NULL DEFAULT 0,
    [FDoc] tinyint NULL DEFAULT 0,
    [FData] tinyint NULL DEFAULT 0,
    [pCalc] real NULL DEFAULT 0
);

CREATE TABLE [Setores] (
    [IdSetor] int IDENTITY(1,1) PRIMARY KEY,
    [IdCCusto] int NULL DEFAULT 0,
    [Setor] nvarchar(120) NULL,
    [SeqSetor] int NULL DEFAULT 0,
    [LK_Texto] nvarchar(120) NULL  -- demo column: the entity maps it, the real table probably lacks it
);

CREATE TABLE [TI_Incidentes] (
    [IdInc] int IDENTITY(1,1) PRIMARY KEY,
    [IdUser] int NULL DEFAULT 0,
    [NomeUsuario] nvarchar(120) NULL,
    [EmailUsuario] nvarchar(120) NULL,
    [Planta] nvarchar(60) NULL,
    [UsuarioREDE] nvarchar(255) NULL,
    [NomeTecnico] nvarchar(120) NULL,
    [EmailTecnico] nvarchar(120) NULL,
    [iTipo] int NULL DEFAULT 0,
    [iGravidade] tinyint NULL DEFAULT 0,
    [iStatus] tinyint NULL DEFAULT 0,
    [iSeguranca] tinyint NULL DEFAULT 0,
    [dInicio] datetime NULL,
    [dCurso] datetime NULL,
    [dEncerrou] datetime NULL,
    [cDias] real NULL DEFAULT 0,
    [iObs] nvarchar(max) NULL,
    [EnvioEmail] datetime NULL,
    [aiObs] nvarchar(max) NULL,
    [anObs] nvarchar(max) NULL,
    [acObs] nvarchar(max) NULL,
    [enObs] nvarchar(max) NULL
);

CREATE TABLE [MarcaProduto] (
    [IdMarca] int IDENTITY(1,1) PRIMARY KEY,
    [Desc_Marca] nvarchar(120) NULL
);

CREATE TABLE [TI_Tipos] (
    [IdTipo] int IDENTITY(1,1) PRIMARY KEY,
    [CodeT] int NULL DEFAULT 0,
    [Titulo] nvarchar(60) NULL,
    [Tipo] nvarchar(60) NULL,
    [Modo] tinyint NULL DEFAULT 0,
    [Seguranca] tinyint NULL DEFAULT 0,
    [Risco] tinyint NULL DEFAULT 0,
    [CodeD] int NULL DEFAULT 0,
    [Gestores] nvarchar(60) NULL
);

CREATE TABLE [TipoPGTO] (
    [IdTPgto] int IDENTITY(1,1) PRIMARY KEY,
    [TipoP] nvarchar(60) NULL,
    [MostrarP] smallint NULL DEFAULT 0,
    [FlagD] int NULL DEFAULT 0
);

CREATE TABLE [Segmento] (
    [IdSeg] int IDENTITY(1,1) PRIMARY KEY,
    [Segmento] nvarchar(60) NULL
);

CREATE TABLE [Costumer_Chain] (
    [IdCChain] int IDENTITY(1,1) PRIMARY KEY,
    [CostumerChain] nvarchar(60) NULL
);

CREATE TABLE [Grupos] (
    [IdGrupo] int IDENTITY(1,1) PRIMARY KEY,
    [Sigla] nvarchar(60) NULL,
    [Grupo] nvarchar(60) NULL,
    [DUN] nvarchar(60) NULL,
    [NossoCODE] nvarchar(60) NULL,
    [VersaoEDI] smallint NULL DEFAULT 0,
    [MostrarNOMECLI] int NULL DEFAULT 0,
    [DistMODO] int NULL DEFAULT 0,
    [AE] int NULL DEFAULT 0,
    [RetroDIAS] int NULL DEFAULT 0,
    [EstSegDIAS] int NULL DEFAULT 0,
    [QLD02] int NULL DEFAULT 0,
    [RND400rx] nvarchar(60) NULL,
    [RND400tx] nvarchar(60) NULL,
    [ItensNFDP] tinyint NULL DEFAULT 0,
    [QdeNF_origem] tinyint NULL DEFAULT 0,
    [PastaE_Edi] nvarchar(60) NULL,
    [PastaL_Edi] nvarchar(60) NULL,
    [Grupao] nvarchar(60) NULL,
    [sAE6] tinyint NULL DEFAULT 0,
    [tPedidoEDI] tinyint NULL DEFAULT 0,
    [Label_Box] nvarchar(60) NULL,
    [Label_Pallet] nvarchar(60) NULL,
    [Label_Docs] tinyint NULL DEFAULT 0,
    [Label_Medidas] nvarchar(60) NULL,
    [Label_Printer] nvarchar(60) NULL,
    [Serie_NF] nvarchar(60) NULL
);

CREATE TABLE [PessoaFJ] (
    [IdPess] int IDENTITY(1,1) PRIMARY KEY,
    [IdGrupo] int NULL DEFAULT 0,
    [CNPJ] nvarchar(60) NULL,
    [MARCA] nvarchar(120) NULL,
    [InscricaoM] nvarchar(60) NULL,
    [InscricaoCCM] nvarchar(60) NULL,
    [InscricaoEST] nvarchar(60) NULL,
    [Razao] nvarchar(120) NULL,
    [Endereco] nvarchar(120) NULL,
    [Nosso_Num] nvarchar(60) NULL,
    [Duns_Number] nvarchar(60) NULL,
    [STATUS] nvarchar(60) NULL,
    [BAIRRO] nvarchar(120) NULL,
    [CIDADE] nvarchar(120) NULL,
    [CEP] nvarchar(60) NULL,
    [ESTADO] nvarchar(60) NULL,
    [TRONCO] nvarchar(60) NULL,
    [CPOSTAL] nvarchar(60) NULL,
    [ENDCOB] nvarchar(60) NULL,
    [MUNICOB] nvarchar(60) NULL,
    [CEPCOB] nvarchar(60) NULL,
    [BAICOB] nvarchar(60) NULL,
    [UFCOB] nvarchar(60) NULL,
    [ENDENT] nvarchar(60) NULL,
    [CEPENT] nvarchar(60) NULL,
    [BAIENT] nvarchar(60) NULL,
    [UFENT] nvarchar(60) NULL,
    [CIDENT] nvarchar(60) NULL,
    [Ativa] bit NULL DEFAULT 0,
    [TipoPJ] smallint NULL DEFAULT 0,
    [TipoVENDA] smallint NULL DEFAULT 0,
    [Filial] bit NULL DEFAULT 0,
    [OBSpj] nvarchar(max) NULL,
    [DataCad] datetime NULL,
    [NFSerieEDI] nvarchar(60) NULL,
    [BVQI] bit NULL DEFAULT 0,
    [Confere_carga] bit NULL DEFAULT 0,
    [NATO] int NULL DEFAULT 0,
    [RegimeFiscal] nvarchar(60) NULL,
    [ContaDEB_cm] int NULL DEFAULT 0,
    [ContaCRED_cs] int NULL DEFAULT 0,
    [ContaCRED_vp] int NULL DEFAULT 0,
    [Cancelado] bit NULL DEFAULT 0,
    [FornecABC] nvarchar(60) NULL,
    [ClienteABC] nvarchar(60) NULL,
    [IdBco] int NULL DEFAULT 0,
    [IdTPgto] int NULL DEFAULT 0,
    [IdTPgtoCC] int NULL DEFAULT 0,
    [IdTPgtoCD] int NULL DEFAULT 0,
    [PedeAE5] int NULL DEFAULT 0,
    [PedeAE9] int NULL DEFAULT 0,
    [IdFormaV] int NULL DEFAULT 0,
    [IdFormaC] int NULL DEFAULT 0,
    [VDM4] real NULL DEFAULT 0,
    [QDM4] int NULL DEFAULT 0,
    [Freq4m] int NULL DEFAULT 0,
    [QPMATR] real NULL DEFAULT 0,
    [QPM01] real NULL DEFAULT 0,
    [QPM02] real NULL DEFAULT 0,
    [QPM03] real NULL DEFAULT 0,
    [QPM04] real NULL DEFAULT 0,
    [QPM05] real NULL DEFAULT 0,
    [QPM06] real NULL DEFAULT 0,
    [QPM07] real NULL DEFAULT 0,
    [QPM08] real NULL DEFAULT 0,
    [QPM09] real NULL DEFAULT 0,
    [QPM10] real NULL DEFAULT 0,
    [QPM11] real NULL DEFAULT 0,
    [QPM12] real NULL DEFAULT 0,
    [VPS11] real NULL DEFAULT 0,
    [VPS12] real NULL DEFAULT 0,
    [VPS13] real NULL DEFAULT 0,
    [VPS14] real NULL DEFAULT 0,
    [VPS15] real NULL DEFAULT 0,
    [VPMATR] real NULL DEFAULT 0,
    [VPM01] real NULL DEFAULT 0,
    [VPM02] real NULL DEFAULT 0,
    [VPM03] real NULL DEFAULT 0,
    [VPM04] real NULL DEFAULT 0,
    [VPM05] real NULL DEFAULT 0,
    [VPM06] real NULL DEFAULT 0,
    [VPM07] real NULL DEFAULT 0,
    [VPM08] real NULL DEFAULT 0,
    [VPM09] real NULL DEFAULT 0,
    [VPM10] real NULL DEFAULT 0,
    [VPM11] real NULL DEFAULT 0,
    [VPM12] real NULL DEFAULT 0,
    [VPMATRliq] real NULL DEFAULT 0,
    [VPM01liq] real NULL DEFAULT 0,
    [VPM02liq] real NULL DEFAULT 0,
    [VPM03liq] real NULL DEFAULT 0,
    [VPM04liq] real NULL DEFAULT 0,
    [VPM05liq] real NULL DEFAULT 0,
    [VPM06liq] real NULL DEFAULT 0,
    [VPM07liq] real NULL DEFAULT 0,
    [VPM08liq] real NULL DEFAULT 0,
    [VPM09liq] real NULL DEFAULT 0,
    [VPM10liq] real NULL DEFAULT 0,
    [VPM11liq] real NULL DEFAULT 0,
    [VPM12liq] real NULL DEFAULT 0,
    [QVAno] real NULL DEFAULT 0,
    [PQVAno] real NULL DEFAULT 0,
    [Fone] nvarchar(60) NULL,
    [Fax] nvarchar(60) NULL,
    [EmailC] nvarchar(120) NULL,
    [EmailE] nvarchar(120) NULL,
    [EmailCT] nvarchar(120) NULL,
    [Tipo_QC] tinyint NULL DEFAULT 0,
    [ICM_compra] real NULL DEFAULT 0,
    [RespCad] nvarchar(255) NULL,
    [Ciclo_numped] tinyint NULL DEFAULT 0,
    [IBGE] nvarchar(60) NULL,
    [Code_Transp] int NULL DEFAULT 0,
    [Sim_CPF] bit NULL DEFAULT 0,
    [Complemento] nvarchar(60) NULL,
    [CodeV_cfop] smallint NULL DEFAULT 0,
    [CodeC_cfop] smallint NULL DEFAULT 0,
    [NFe_email00] nvarchar(120) NULL,
    [NFe_assunto] nvarchar(60) NULL,
    [NFe_textoEmail] nvarchar(120) NULL,
    [ContatoP] nvarchar(120) NULL,
    [ContatoM] nvarchar(120) NULL,
    [Sim_mala] bit NULL DEFAULT 0,
    [BACEN] int NULL DEFAULT 0,
    [NFe_AMP] real NULL DEFAULT 0,
    [Restr_fatMsg00] nvarchar(60) NULL,
    [Restr_fatFlag00] tinyint NULL DEFAULT 0,
    [InscritoIE] bit NULL DEFAULT 0,
    [MKP] int NULL DEFAULT 0,
    [Suframa] nvarchar(60) NULL,
    [SIPI_pmp] int NULL DEFAULT 0,
    [IdVendedor] int NULL DEFAULT 0,
    [Comissao] real NULL DEFAULT 0,
    [BaixarNFe_filhos] int NULL DEFAULT 0,
    [NFe_RegimeFiscal] tinyint NULL DEFAULT 0,
    [IdSeg] int NULL DEFAULT 0,
    [EqualCMVastrell] bit NULL DEFAULT 0,
    [Ok_Cliente] bit NULL DEFAULT 0,
    [Ok_Forne] bit NULL DEFAULT 0,
    [Ok_Transp] bit NULL DEFAULT 0,
    [Ok_Repres] bit NULL DEFAULT 0,
    [Ok_Vend] bit NULL DEFAULT 0,
    [Ok_Compra] bit NULL DEFAULT 0,
    [Ok_Montadora] bit NULL DEFAULT 0,
    [Ok_Func] bit NULL DEFAULT 0,
    [Ok_pPilha] tinyint NULL DEFAULT 0,
    [NFe_TpFrete] tinyint NULL DEFAULT 0,
    [P_PIS] real NULL DEFAULT 0,
    [P_COFINS] real NULL DEFAULT 0,
    [P_ISS] real NULL DEFAULT 0,
    [P_INSS] real NULL DEFAULT 0,
    [P_CSL] real NULL DEFAULT 0,
    [P_IR] real NULL DEFAULT 0,
    [P_PISPASEP] real NULL DEFAULT 0,
    [IdBcoD] int NULL DEFAULT 0,
    [Credita_PIS] bit NULL DEFAULT 0,
    [Credita_COFINS] bit NULL DEFAULT 0,
    [CreditaP_PIS] real NULL DEFAULT 0,
    [CreditaP_COFINS] real NULL DEFAULT 0,
    [TravaP] tinyint NULL DEFAULT 0,
    [ExnItemPed] tinyint NULL DEFAULT 0,
    [TnItemPed] tinyint NULL DEFAULT 0,
    [PDesc] real NULL DEFAULT 0,
    [Sim_CFinal] bit NULL DEFAULT 0,
    [IdCNT] int NULL DEFAULT 0,
    [AutoExecute] tinyint NULL DEFAULT 0,
    [Sim_DELJIT] tinyint NULL DEFAULT 0,
    [Sim_DELFOR] tinyint NULL DEFAULT 0,
    [Sim_Excel] tinyint NULL DEFAULT 0,
    [Sim_Manual] tinyint NULL DEFAULT 0,
    [IdCChain] int NULL DEFAULT 0,
    [IdPedF] int NULL DEFAULT 0,
    [CNPJ_serie] int NULL DEFAULT 0,
    [Razão] AS ([Razao]),
    [Endereço] AS ([Endereco]),
    [NFSerie] real NULL DEFAULT 0,  -- a number: the purchase-order look-up reads it as one
    [TipoTAXA] tinyint NULL DEFAULT 0,
    [Fabrica] bit NULL DEFAULT 0,
    [Paiz] nvarchar(60) NULL,
    [Nfe_aCredSN] real NULL DEFAULT 0,
    [PDV_LinhasFinais] nvarchar(60) NULL,
    [pCompras] nvarchar(60) NULL
);

-- Prices. IdPeça is the key under its other spelling, which several statements use.
CREATE TABLE [Peças] (
    [IdPeca] int IDENTITY(1,1) PRIMARY KEY,
    [EDIPeca] nvarchar(60) NULL,
    [IdCliente] int NULL DEFAULT 0,
    [IdPess] int NULL DEFAULT 0,
    [IdConjunto] int NULL DEFAULT 0,
    [Final] nvarchar(60) NULL,
    [Paralelo] bit NULL DEFAULT 0,
    [Externo] nvarchar(60) NULL,
    [DescrNF] nvarchar(120) NULL,
    [PREATUAL] real NULL DEFAULT 0,
    [ValorRC] real NULL DEFAULT 0,
    [Base_ICMS] money NULL DEFAULT 0,
    [pPisCofins] real NULL DEFAULT 0,
    [DATATUAL] datetime NULL,
    [CANC] nvarchar(60) NULL,
    [PEDIDO] nvarchar(60) NULL,
    [DATPED] datetime NULL,
    [DataNasc] datetime NULL,
    [LM] real NULL DEFAULT 0,
    [NNF] real NULL DEFAULT 0,
    [ACA] real NULL DEFAULT 0,
    [ACM] real NULL DEFAULT 0,
    [LeadDias] real NULL DEFAULT 0,
    [Encerrar] datetime NULL,
    [FabEDI] nvarchar(60) NULL,
    [PesoLQ] real NULL DEFAULT 0,
    [PesoBT] real NULL DEFAULT 0,
    [PesoCaixa] real NULL DEFAULT 0,
    [PecasCaixa] int NULL DEFAULT 0,
    [IdUnd] int NULL DEFAULT 0,
    [IdPaiRET] int NULL DEFAULT 0,
    [TLiberou] int NULL DEFAULT 0,
    [ReduzICMS] real NULL DEFAULT 0,
    [FaseP] int NULL DEFAULT 0,
    [OrigemP] tinyint NULL DEFAULT 0,
    [GM_handle_code] nvarchar(60) NULL,
    [GM_plt_dock_stk] nvarchar(60) NULL,
    [Prefixo_ford] nvarchar(60) NULL,
    [Basico_ford] nvarchar(60) NULL,
    [Sufixo_ford] nvarchar(60) NULL,
    [Code_embal_ford] nvarchar(60) NULL,
    [Predio_ford] nvarchar(60) NULL,
    [IdMoeda] int NULL DEFAULT 0,
    [Cteudo] real NULL DEFAULT 0,
    [NFe_CICMS] tinyint NULL DEFAULT 0,
    [NFe_CIPI] tinyint NULL DEFAULT 0,
    [NFe_CPIS] tinyint NULL DEFAULT 0,
    [NFe_CCOFINS] tinyint NULL DEFAULT 0,
    [NFe_CISS] tinyint NULL DEFAULT 0,
    [NFe_AICMS] real NULL DEFAULT 0,
    [NFe_AIPI] real NULL DEFAULT 0,
    [NFe_APIS] real NULL DEFAULT 0,
    [NFe_ACOFINS] real NULL DEFAULT 0,
    [NFe_AISS] real NULL DEFAULT 0,
    [NFe_CICMSni] tinyint NULL DEFAULT 0,
    [NFe_AICMSni] real NULL DEFAULT 0,
    [NFe_CIPIni] tinyint NULL DEFAULT 0,
    [NFe_AIPIni] real NULL DEFAULT 0,
    [NFe_finfAdProd] bit NULL DEFAULT 0,
    [NFe_CFOPtxt] nvarchar(120) NULL,
    [NFe_CFOPi] int NULL DEFAULT 0,
    [RONDAS] real NULL DEFAULT 0,
    [CAPAC] real NULL DEFAULT 0,
    [ESPECIF] nvarchar(60) NULL,
    [ESPECIF2] nvarchar(60) NULL,
    [DescrNF_ax] nvarchar(120) NULL,
    [NFe_infAdProd] nvarchar(60) NULL,
    [NumDesvio_FIAT] nvarchar(60) NULL,
    [CodigoCSL_FIAT] nvarchar(60) NULL,
    [CodigoPalete_FIAT] nvarchar(60) NULL,
    [Pesavel] nvarchar(60) NULL,
    [PadraoD] int NULL DEFAULT 0,
    [ObsOP] nvarchar(max) NULL,
    [OperaPC] nvarchar(255) NULL,
    [MKPp] int NULL DEFAULT 0,
    [NFe_pFCI] real NULL DEFAULT 0,
    [ServPrev] bit NULL DEFAULT 0,
    [Icms_Indicador] tinyint NULL DEFAULT 0,
    [Ipi_Indicador] tinyint NULL DEFAULT 0,
    [Num_linha] nvarchar(60) NULL,
    [NomeEtq_serie] nvarchar(120) NULL,
    [Part_number] nvarchar(60) NULL,
    [TRATAM] nvarchar(60) NULL,
    [Skip_lote] tinyint NULL DEFAULT 0,
    [NFe_cProdAN] nvarchar(60) NULL,
    [NFe_descANP] nvarchar(60) NULL,
    [NFe_UFCons] nvarchar(60) NULL,
    [VOLTAG] real NULL DEFAULT 0,
    [pICMSEfet] real NULL DEFAULT 0,
    [tPrecoMENOR] real NULL DEFAULT 0,
    [tPrecoMAIOR] real NULL DEFAULT 0,
    [tValorTOTAL] real NULL DEFAULT 0,
    [IdPeça] AS ([IdPeca])
);

CREATE TABLE [Unidades] (
    [IdUni] int IDENTITY(1,1) PRIMARY KEY,
    [Unidade] nvarchar(60) NULL,
    [Descricao] nvarchar(120) NULL,
    [Multi] smallint NULL DEFAULT 0,
    [PKun] tinyint NULL DEFAULT 0
);

CREATE TABLE [ContasPR] (
    [IdNota] int NULL DEFAULT 0,
    [IdContasPR] int IDENTITY(1,1) PRIMARY KEY,
    [IdTPgto] int NULL DEFAULT 0,
    [IdCheque] int NULL DEFAULT 0,
    [IdBanco] int NULL DEFAULT 0,
    [EmitiuEm] datetime NULL,
    [BcoDGT] nvarchar(60) NULL,
    [DataCRB] datetime NULL,
    [DataOper] datetime NULL,
    [PagouEm] datetime NULL,
    [VctoEm] datetime NULL,
    [Valor] money NULL DEFAULT 0,
    [Dcto] nvarchar(60) NULL,
    [ForneCR] nvarchar(60) NULL,
    [Taxa] real NULL DEFAULT 0,
    [Obs] nvarchar(max) NULL,
    [NBordero] int NULL DEFAULT 0,
    [ES] int NULL DEFAULT 0,
    [CCDB] int NULL DEFAULT 0,
    [CCDR] int NULL DEFAULT 0,
    [IdNF] int NULL DEFAULT 0,
    [Dac_Cart_NN] nvarchar(60) NULL,
    [Dac_Cmp1] nvarchar(60) NULL,
    [Dac_Cmp2] nvarchar(60) NULL,
    [Dac_Cmp3] nvarchar(60) NULL,
    [Dac_Bar] nvarchar(60) NULL,
    [Texto_Code_Bar] nvarchar(255) NULL,
    [Cd_historico] nvarchar(60) NULL,
    [IdSacado] int NULL DEFAULT 0,
    [IdEmp] int NULL DEFAULT 0,
    [Valor_Juros] money NULL DEFAULT 0,
    [Valor_Desconto] money NULL DEFAULT 0,
    [Num_Pgto] int NULL DEFAULT 0,
    [Yes_Boleto] bit NULL DEFAULT 0,
    [OperaCR] nvarchar(255) NULL,
    [Num_cheque] int NULL DEFAULT 0,
    [Arq_rem] nvarchar(60) NULL,
    [Dat_rem] datetime NULL,
    [SeqBanco] real NULL DEFAULT 0,
    [Cd_Pgto] nvarchar(60) NULL,
    [SaldoBCO] real NULL DEFAULT 0,
    [SaldoIniMes] real NULL DEFAULT 0,
    [TEntrouMes] real NULL DEFAULT 0,
    [TSaiuMes] real NULL DEFAULT 0,
    [IdPrzPgto] int NULL DEFAULT 0,
    [IdAuto] int NULL DEFAULT 0,
    [CPRDinheiro] real NULL DEFAULT 0,
    [CPRCheque] real NULL DEFAULT 0,
    [CPRContra_Vale] real NULL DEFAULT 0,
    [CPROutros] real NULL DEFAULT 0,
    [CPRCartaoDebito] real NULL DEFAULT 0,
    [CPRCartaoCredito] real NULL DEFAULT 0,
    [CPRSProdutos] real NULL DEFAULT 0,
    [ChkPR] tinyint NULL DEFAULT 0,
    [SaldoAPL] real NULL DEFAULT 0,
    [VPTroco] real NULL DEFAULT 0,
    [Lib_Compras] tinyint NULL DEFAULT 0,
    [Lib_Diretoria] tinyint NULL DEFAULT 0,
    [OperaCompras] nvarchar(255) NULL,
    [OperaDiretoria] nvarchar(255) NULL,
    [DLib_Compras] datetime NULL,
    [DLib_Diretoria] datetime NULL,
    [Linha_Digitavel] nvarchar(255) NULL,
    [IdOrigem] int NULL DEFAULT 0,
    [Num_CCusto] nvarchar(60) NULL,
    [Credor] nvarchar(60) NULL,
    [IdCNT] int NULL DEFAULT 0,
    [IdFunc] tinyint NULL DEFAULT 0,
    [Tipo] tinyint NULL DEFAULT 0,
    [Valor_Acrescimo] money NULL DEFAULT 0,
    [Valor_Abatimento] money NULL DEFAULT 0,
    [VPNfe_Imposto] money NULL DEFAULT 0,
    [Valor_Ajuste] money NULL DEFAULT 0,
    [Tipo_REM] tinyint NULL DEFAULT 0,
    [Final_REM] int NULL DEFAULT 0,
    [IdTedDoc] int NULL DEFAULT 0,
    [VctoA1] datetime NULL,
    [VctoA2] datetime NULL,
    [Dcto_PAN] nvarchar(60) NULL,
    [Csld] tinyint NULL DEFAULT 0,
    [IdMoeda] int NULL DEFAULT 0,
    [Cambio] float NULL DEFAULT 0,
    [vMoeda] money NULL DEFAULT 0
);

CREATE TABLE [Conta_contabil] (
    [IdCtaC] int IDENTITY(1,1) PRIMARY KEY,
    [ReduzidoC] int NULL DEFAULT 0,
    [ContaC] nvarchar(60) NULL,
    [DescrC] nvarchar(120) NULL,
    [Concilia] nvarchar(60) NULL,
    [Nome_curto] nvarchar(120) NULL,
    [Cnpj] nvarchar(60) NULL,
    [ReduzidoConfirp] nvarchar(60) NULL,
    [Tipo_conta] nvarchar(60) NULL,
    [Rateio] bit NULL DEFAULT 0,
    [Prefixo_rateio] nvarchar(60) NULL,
    [Cd_tipo_de_paga] nvarchar(60) NULL,
    [Ativo] bit NULL DEFAULT 0,
    [OperadorCT] nvarchar(255) NULL,
    [DataCT] datetime NULL,
    [NivelC] tinyint NULL DEFAULT 0,
    [Escopo] tinyint NULL DEFAULT 0,
    [DiaVCTO] tinyint NULL DEFAULT 0,
    [ValorMenor] real NULL DEFAULT 0,
    [BaseMenor] real NULL DEFAULT 0,
    [CodigoIMP] nvarchar(60) NULL,
    [ES] int NULL DEFAULT 0,
    [Csld] tinyint NULL DEFAULT 0,
    [CentroCusto] nvarchar(60) NULL
);

CREATE TABLE [Plantas] (
    [IdPess] int IDENTITY(1,1) PRIMARY KEY,
    [IdGrupo] int NULL DEFAULT 0,
    [Ativou] nvarchar(60) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [TipoTAXA] tinyint NULL DEFAULT 0,
    [MR] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [MARCA] nvarchar(120) NULL,
    [Razao] nvarchar(120) NULL,
    [CNPJ] nvarchar(60) NULL,
    [InscricaoEST] nvarchar(60) NULL,
    [InscricaoM] nvarchar(60) NULL,
    [InscricaoCCM] nvarchar(60) NULL,
    [Ativa] bit NULL DEFAULT 0,
    [Filial] bit NULL DEFAULT 0,
    [Cancelado] bit NULL DEFAULT 0
);

-- Sub-lots as the lots resource reads and writes them (the ERP may serve this as a view over
-- Kardex_SubLote, Kardex, Produtos and NFs); the demo keeps it as a table of its own.
CREATE TABLE [Lotes] (
    [NF] int NULL DEFAULT 0,  -- demo column: the entity maps it, the real table probably lacks it
    [Emissao] datetime NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [IdKSL] int IDENTITY(1,1) PRIMARY KEY,
    [IdNFK] int NULL DEFAULT 0,  -- demo column: the entity maps it, the real table probably lacks it
    [IdKLC] int NULL DEFAULT 0,
    [Qtd_CSM] real NULL DEFAULT 0,
    [Qtd_Saldo] real NULL DEFAULT 0,
    [Produto] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [Gestao] tinyint NULL DEFAULT 0  -- demo column: the entity maps it, the real table probably lacks it
);

-- Sub-lots; IdKLC -1 means the sub-lot lies on no stock location.
CREATE TABLE [Kardex_SubLote] (
    [IdKSL] int IDENTITY(1,1) PRIMARY KEY,
    [IdKardex] int NULL DEFAULT 0,
    [Qtd_CSM] real NULL DEFAULT 0,
    [Data_CSM] datetime NULL,
    [Usuario_CSM] nvarchar(255) NULL,
    [DataIMP_CSM] datetime NULL,
    [IdResSL] int NULL DEFAULT 0,
    [Cod128] nvarchar(60) NULL,
    [IdPessSL] int NULL DEFAULT 0,
    [nCJTs] tinyint NULL DEFAULT 0,
    [IdRec] int NULL DEFAULT 0,
    [IdKLC] int NULL DEFAULT -1,
    [Obs] nvarchar(max) NULL,
    [Qtd_scrap] real NULL DEFAULT 0,
    [Qtd_Saldo] float NULL DEFAULT 0,
    [eTipo] tinyint NULL DEFAULT 0,
    [Usuario_LC] nvarchar(255) NULL
);

CREATE TABLE [Kardex_Local] (
    [IdKLC] int IDENTITY(1,1) PRIMARY KEY,
    [LocalCode] nvarchar(60) NULL,
    [Descricao] nvarchar(120) NULL,
    [xAlmox] tinyint NULL DEFAULT 0
);

CREATE TABLE [Almoxarifados] (
    [IdAlmox] int IDENTITY(1,1) PRIMARY KEY,
    [Almoxarifado] nvarchar(60) NULL,
    [Num_almox] int NULL DEFAULT 0,
    [Qtd_requisicao] int NULL DEFAULT 0,
    [Qtd_devolucao] tinyint NULL DEFAULT 0,
    [Qtd_ordemcompra] int NULL DEFAULT 0
);

CREATE TABLE [Inventário] (
    [IdInv] int IDENTITY(1,1) PRIMARY KEY,
    [IdDI] int NULL DEFAULT 0,
    [Produto] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [DESCR] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [Gestao] tinyint NULL DEFAULT 0,  -- demo column: the entity maps it, the real table probably lacks it
    [Qtd] real NULL DEFAULT 0,
    [Fase] float NULL DEFAULT 0,
    [Pagina] int NULL DEFAULT 0,
    [Num_Opera] int NULL DEFAULT 0,  -- demo column: the entity maps it, the real table probably lacks it
    [CIMat] money NULL DEFAULT 0,
    [CIProc] money NULL DEFAULT 0,
    [Local] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [IdUD] int NULL DEFAULT 0,
    [IdKSL] int NULL DEFAULT 0,
    [IdProd] int NULL DEFAULT 0,
    [Lote] nvarchar(60) NULL,
    [IdLote] float NULL DEFAULT 0,
    [InvPreço] money NULL DEFAULT 0,
    [NºOperação] int NULL DEFAULT 0,
    [RespI] nvarchar(255) NULL,
    [DataI] datetime NULL
);

CREATE TABLE [ItensNF_UDs] (
    [IdUD] int IDENTITY(1,1) PRIMARY KEY,
    [IdUdV] int NULL DEFAULT 0,
    [QtdeUD] real NULL DEFAULT 0,
    [Produto] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [IdPess] int NULL DEFAULT 0,  -- demo column: the entity maps it, the real table probably lacks it
    [IdPeca] int NULL DEFAULT 0,  -- demo column: the entity maps it, the real table probably lacks it
    [IdPeça] int NULL DEFAULT 0,
    [IdProd] int NULL DEFAULT 0,
    [IdKLCud] int NULL DEFAULT 0,
    [Kanban] int NULL DEFAULT 0,
    [DataMvto] datetime NULL,
    [DataLcto] datetime NULL,
    [Cod128] nvarchar(60) NULL,
    [OperadorUD] nvarchar(255) NULL,
    [LoteOF] nvarchar(60) NULL,
    [IdOF] float NULL DEFAULT 0,
    [IdItem] int NULL DEFAULT 0
);

-- Shipping volumes as the loads resource reads and writes them; its lists and commands
-- work on ItensNF_Volumes. The demo keeps it as a table of its own.
CREATE TABLE [Carga] (
    [IdUdV] int IDENTITY(1,1) PRIMARY KEY,
    [IdUser] int NULL DEFAULT 0,
    [QtdeUD] real NULL DEFAULT 0,
    [QtdeSaldo] real NULL DEFAULT 0,
    [DataMvto] datetime NULL,
    [OperadorUD] nvarchar(255) NULL,
    [IdPess] int NULL DEFAULT 0,
    [Fantasia] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [CNPJ] nvarchar(60) NULL  -- demo column: the entity maps it, the real table probably lacks it
);

CREATE TABLE [Pedidos] (
    [IdPedido] int IDENTITY(1,1) PRIMARY KEY,
    [Num_Pedido] int NULL DEFAULT 0,
    [Tipo] bit NULL DEFAULT 0,
    [IdUser] int NULL DEFAULT 0,
    [IdPess] int NULL DEFAULT 0,
    [IdEmp] int NULL DEFAULT 0,
    [IdCTTF] int NULL DEFAULT 0,
    [Cancelado] bit NULL DEFAULT 0,
    [EstadoPD] tinyint NULL DEFAULT 0,
    [IdForma] int NULL DEFAULT 0,
    [DataPedido] datetime NULL,
    [Baixa] datetime NULL,
    [Entrega] datetime NULL,
    [Documento] nvarchar(120) NULL,
    [ICMo] real NULL DEFAULT 0,
    [Frete] nvarchar(60) NULL,
    [pObs] nvarchar(max) NULL,
    [Imprimiu] bit NULL DEFAULT 0,
    [IdLocal] tinyint NULL DEFAULT 0,
    [OrigemPD] bit NULL DEFAULT 0,
    [CancelouPD] tinyint NULL DEFAULT 0,
    [OperaPD] nvarchar(255) NULL,
    [DataPD] datetime NULL,
    [Carrier] int NULL DEFAULT 0,
    [DocsIMP] nvarchar(60) NULL,
    [Prazo] datetime NULL,
    [IdTPgtoP] int NULL DEFAULT 0,
    [Vctop1] datetime NULL,
    [Vctop2] datetime NULL,
    [Vctop3] datetime NULL,
    [Vctop4] datetime NULL,
    [Vctop5] datetime NULL,
    [Vctop6] datetime NULL,
    [FreteP] real NULL DEFAULT 0,
    [Acrescimo] real NULL DEFAULT 0,
    [Sedex] real NULL DEFAULT 0,
    [Desconto] real NULL DEFAULT 0,
    [IdLP] int NULL DEFAULT 0,
    [IdLE] int NULL DEFAULT 0,
    [AnoP] int NULL DEFAULT 0,
    [CodNatP] smallint NULL DEFAULT 0,
    [PreverPD] tinyint NULL DEFAULT 0,
    [BaseIcmsP] money NULL DEFAULT 0,
    [TotalIcmsP] money NULL DEFAULT 0,
    [TotalIpiP] money NULL DEFAULT 0,
    [IdOrigemP] int NULL DEFAULT 0,
    [Solicitou] nvarchar(60) NULL,
    [AplicadoEm] nvarchar(60) NULL,
    [PFoneU01] nvarchar(60) NULL,
    [PPager01] nvarchar(60) NULL,
    [aISS] real NULL DEFAULT 0,
    [valorISS] real NULL DEFAULT 0,
    [vParcela1] money NULL DEFAULT 0,
    [vParcela2] money NULL DEFAULT 0,
    [vParcela3] money NULL DEFAULT 0,
    [vParcela4] money NULL DEFAULT 0,
    [vParcela5] money NULL DEFAULT 0,
    [vParcela6] money NULL DEFAULT 0,
    [pVcto1] real NULL DEFAULT 0,
    [pVcto2] real NULL DEFAULT 0,
    [pVcto3] real NULL DEFAULT 0,
    [pVcto4] real NULL DEFAULT 0,
    [pVcto5] real NULL DEFAULT 0,
    [pVcto6] real NULL DEFAULT 0,
    [NumPgtos] int NULL DEFAULT 0,
    [UEmail] nvarchar(120) NULL,
    [SProdutos] money NULL DEFAULT 0,
    [SPedido] money NULL DEFAULT 0,
    [NCasas] tinyint NULL DEFAULT 0,
    [Seguro] real NULL DEFAULT 0,
    [Outras] real NULL DEFAULT 0,
    [TipoP] tinyint NULL DEFAULT 0,
    [GestaoP] tinyint NULL DEFAULT 0,
    [CalcP] tinyint NULL DEFAULT 0,
    [NumDpt] int NULL DEFAULT 0,
    [zPlanta] int NULL DEFAULT 0,
    [xMDL] nvarchar(60) NULL,
    [MARCA] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [NFe_email00] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [NOME] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [TEL] nvarchar(60) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [FAX] nvarchar(60) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [EmailC] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [fPlanta] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [rPlanta] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [DEstado] nvarchar(60) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [Nº Pedido] AS ([Num_Pedido])
);

CREATE TABLE [Produtos] (
    [IdProd] int IDENTITY(1,1) PRIMARY KEY,
    [IdOld] int NULL DEFAULT 0,
    [IdPlanta] int NULL DEFAULT 0,
    [OrdemHI] smallint NULL DEFAULT 0,
    [Gestao] tinyint NULL DEFAULT 0,
    [IdMain] int NULL DEFAULT 0,
    [IdMat] int NULL DEFAULT 0,
    [IdMatProd] int NULL DEFAULT 0,
    [Almox] bit NULL DEFAULT 0,
    [IdCatFAM] int NULL DEFAULT 0,
    [IdCatFISC] int NULL DEFAULT 0,
    [Produto] nvarchar(120) NULL,
    [DESCR] nvarchar(120) NULL,
    [DESENHO] nvarchar(60) NULL,
    [ForneREF] nvarchar(60) NULL,
    [DATACAD] datetime NULL,
    [DATPR] datetime NULL,
    [DATPRO] datetime NULL,
    [KG_Metro] float NULL DEFAULT 0,
    [Fator_Compra] float NULL DEFAULT 0,
    [LIM] nvarchar(60) NULL,
    [Fator] nvarchar(60) NULL,
    [Identificacao] nvarchar(60) NULL,
    [Acabamento] nvarchar(60) NULL,
    [TUN] nvarchar(60) NULL,
    [EMT] nvarchar(60) NULL,
    [Obs] nvarchar(max) NULL,
    [TFG] nvarchar(60) NULL,
    [TF] real NULL DEFAULT 0,
    [NGY] int NULL DEFAULT 0,
    [ProdEAN13] nvarchar(60) NULL,
    [Lancou] real NULL DEFAULT 0,
    [Fabrica] real NULL DEFAULT 0,
    [Expedicao] real NULL DEFAULT 0,
    [Curso] real NULL DEFAULT 0,
    [Estoque] real NULL DEFAULT 0,
    [Reserva] real NULL DEFAULT 0,
    [Res_Planejar] real NULL DEFAULT 0,
    [Disponivel] real NULL DEFAULT 0,
    [Carteira] real NULL DEFAULT 0,
    [SSaldar] real NULL DEFAULT 0,
    [SPedidos] real NULL DEFAULT 0,
    [SCtrl] real NULL DEFAULT 0,
    [SValidar] real NULL DEFAULT 0,
    [MTerc] real NULL DEFAULT 0,
    [DTerc] real NULL DEFAULT 0,
    [DatElab] datetime NULL,
    [NomElab] nvarchar(120) NULL,
    [DatApro] datetime NULL,
    [NomApro] nvarchar(60) NULL,
    [Origem] nvarchar(60) NULL,
    [MLM] float NULL DEFAULT 0,
    [UPreco] money NULL DEFAULT 0,
    [PrecoMobra] money NULL DEFAULT 0,
    [PrMedio] money NULL DEFAULT 0,
    [PMAp] money NULL DEFAULT 0,
    [PMPp] money NULL DEFAULT 0,
    [PMVp] money NULL DEFAULT 0,
    [PMPL] money NULL DEFAULT 0,
    [TTProg] money NULL DEFAULT 0,
    [TTSetup] money NULL DEFAULT 0,
    [TTProc] money NULL DEFAULT 0,
    [TTCrl] money NULL DEFAULT 0,
    [TTTrans] money NULL DEFAULT 0,
    [CTMat] money NULL DEFAULT 0,
    [CTProg] money NULL DEFAULT 0,
    [CTSetup] money NULL DEFAULT 0,
    [CTProc] money NULL DEFAULT 0,
    [CTServ] money NULL DEFAULT 0,
    [CTTrans] money NULL DEFAULT 0,
    [CTMatFilhos] money NULL DEFAULT 0,
    [CTProcessFilhos] money NULL DEFAULT 0,
    [CTServFilhos] money NULL DEFAULT 0,
    [Ufornece] nvarchar(60) NULL,
    [Medidas] nvarchar(60) NULL,
    [PesoBruto] real NULL DEFAULT 0,
    [PesoLiq] real NULL DEFAULT 0,
    [CompBruto] real NULL DEFAULT 0,
    [CompLiquido] real NULL DEFAULT 0,
    [IdDIp] int NULL DEFAULT 0,
    [LastIdK] int NULL DEFAULT 0,
    [IdKinv] int NULL DEFAULT 0,
    [IdIPIp] int NULL DEFAULT 0,
    [UDataOF] datetime NULL,
    [LastIdKInDate] int NULL DEFAULT 0,
    [PMPc] money NULL DEFAULT 0,
    [MD1] real NULL DEFAULT 0,
    [MD2] real NULL DEFAULT 0,
    [ESPE1] real NULL DEFAULT 0,
    [OKp] int NULL DEFAULT 0,
    [UDataVenda] datetime NULL,
    [LockProcess] int NULL DEFAULT 0,
    [LotesATIVOS] nvarchar(60) NULL,
    [RespCAD] nvarchar(255) NULL,
    [StatusP] int NULL DEFAULT 0,
    [Icm] real NULL DEFAULT 0,
    [Icm_venda] real NULL DEFAULT 0,
    [LTime_padrao] real NULL DEFAULT 0,
    [Lote_economico] real NULL DEFAULT 0,
    [LocalFISICO] nvarchar(60) NULL,
    [Foto_dir] nvarchar(120) NULL,
    [Aviso_fat_obs] nvarchar(max) NULL,
    [Aviso_fat_flag] tinyint NULL DEFAULT 0,
    [Num_almox] int NULL DEFAULT 0,
    [Und] nvarchar(60) NULL,
    [Estoque_minimo] real NULL DEFAULT 0,
    [Estoque_seguro] real NULL DEFAULT 0,
    [Teste] nvarchar(60) NULL,
    [Chave] nvarchar(60) NULL,
    [IdCatMP] int NULL DEFAULT 0,
    [Item_Seguranca] tinyint NULL DEFAULT 0,
    [EqualCM] tinyint NULL DEFAULT 0,
    [csld_Estoque] real NULL DEFAULT 0,
    [csld_Reserva] real NULL DEFAULT 0,
    [csld_Disponivel] real NULL DEFAULT 0,
    [csld_Carteira] real NULL DEFAULT 0,
    [cnsld_DATA] datetime NULL,
    [ALTTEC] nvarchar(60) NULL,
    [DRW_DataAprvCliente] nvarchar(60) NULL,
    [DRW_DataAprvOutras] nvarchar(60) NULL,
    [DRW_ContatoChave] nvarchar(120) NULL,
    [TipoTerapia] tinyint NULL DEFAULT 0,
    [Revisao] nvarchar(60) NULL,
    [DatRev] datetime NULL,
    [NomRev] nvarchar(60) NULL,
    [Gestão] AS ([Gestao]),
    [Peso Líquido] AS ([PesoLiq]),
    [Peso Bruto] AS ([PesoBruto]),
    [HFase] int NULL DEFAULT 0,
    [LEPA] real NULL DEFAULT 0
);

CREATE TABLE [Elo] (
    [IdElo] int IDENTITY(1,1) PRIMARY KEY,
    [IdProd] int NULL DEFAULT 0,
    [IdEle] int NULL DEFAULT 0,
    [Qtd] real NULL DEFAULT 0,
    [Identificar] bit NULL DEFAULT 0,
    [IdUni] int NULL DEFAULT 0,
    [Peso_L] float NULL DEFAULT 0,
    [Peso_B] float NULL DEFAULT 0,
    [Consumo] real NULL DEFAULT 0,
    [Opcional] bit NULL DEFAULT 0,
    [NRefugar] bit NULL DEFAULT 0,
    [Perda] real NULL DEFAULT 0,
    [IdSubs] int NULL DEFAULT 0,
    [Qtd_Limite] real NULL DEFAULT 0
);

-- The structure is walked from a product down to its components, level by level, and
-- looked up from a component to the assemblies that use it.
CREATE INDEX [IX_Elo_IdProd] ON [Elo] ([IdProd]);
CREATE INDEX [IX_Elo_IdEle] ON [Elo] ([IdEle]);
-- A new product is inserted only when its code is new: on SQL Server the test holds the
-- code's key range, not the whole table.
CREATE INDEX [IX_Produtos_Produto] ON [Produtos] ([Produto]);

CREATE TABLE [Processos] (
    [IdProcesso] int IDENTITY(1,1) PRIMARY KEY,
    [IdProd] int NULL DEFAULT 0,
    [Ficha] bit NULL DEFAULT 0,
    [Fase] int NULL DEFAULT 0,
    [Amostra] nvarchar(60) NULL,
    [CodeR] int NULL DEFAULT 0,
    [CodeSERV] int NULL DEFAULT 0,
    [WK] bit NULL DEFAULT 0,
    [IT] bit NULL DEFAULT 0,
    [IdOP] int NULL DEFAULT 0,
    [tps_prog] real NULL DEFAULT 0,
    [tps_setup] real NULL DEFAULT 0,
    [tps_usinage] real NULL DEFAULT 0,
    [tps_ctrl] real NULL DEFAULT 0,
    [tps_transit] real NULL DEFAULT 0,
    [THCProg] real NULL DEFAULT 0,
    [THCSetup] real NULL DEFAULT 0,
    [THCFab] real NULL DEFAULT 0,
    [THCTrans] real NULL DEFAULT 0,
    [THCCtrl] real NULL DEFAULT 0,
    [TT_Ac] float NULL DEFAULT 0,
    [TT_Rem] float NULL DEFAULT 0,
    [THCProg_AC] real NULL DEFAULT 0,
    [THCSetup_AC] real NULL DEFAULT 0,
    [THCFab_AC] real NULL DEFAULT 0,
    [THCTrans_AC] real NULL DEFAULT 0,
    [THCCtrl_AC] real NULL DEFAULT 0,
    [IdUni] int NULL DEFAULT 0,
    [IdUniNew] int NULL DEFAULT 0,
    [QtdUn] real NULL DEFAULT 0,
    [Un] nvarchar(60) NULL,
    [VFilhos_N1] money NULL DEFAULT 0,
    [TProg] money NULL DEFAULT 0,
    [TSetup] money NULL DEFAULT 0,
    [TFab] money NULL DEFAULT 0,
    [TTrans] money NULL DEFAULT 0,
    [TCtrl] money NULL DEFAULT 0,
    [VFilhos] money NULL DEFAULT 0,
    [VProg] money NULL DEFAULT 0,
    [VSet] money NULL DEFAULT 0,
    [VFab] money NULL DEFAULT 0,
    [VServ] money NULL DEFAULT 0,
    [VTrans] money NULL DEFAULT 0,
    [VFilhos_Ac] money NULL DEFAULT 0,
    [VProg_Ac] money NULL DEFAULT 0,
    [VSet_Ac] money NULL DEFAULT 0,
    [VFab_Ac] money NULL DEFAULT 0,
    [VServ_Ac] money NULL DEFAULT 0,
    [VTrans_Ac] money NULL DEFAULT 0,
    [VCtrl_Ac] money NULL DEFAULT 0,
    [VFase_AC] money NULL DEFAULT 0,
    [tps_usinageOLD] real NULL DEFAULT 0,
    [Valor] money NULL DEFAULT 0,
    [PesoLiqF] float NULL DEFAULT 0,
    [PesoBruF] float NULL DEFAULT 0,
    [tpr_prog] real NULL DEFAULT 0,
    [tpr_setup] real NULL DEFAULT 0,
    [tpr_usinage] real NULL DEFAULT 0,
    [tpr_ctrl] real NULL DEFAULT 0,
    [tpr_transit] real NULL DEFAULT 0,
    [tpr_usi_Medio] real NULL DEFAULT 0,
    [LastIdNFServ] int NULL DEFAULT 0,
    [aPDI] datetime NULL,
    [aPDT] datetime NULL,
    [aCPM] real NULL DEFAULT 0,
    [VFase_padrao] money NULL DEFAULT 0,
    [MLMF] float NULL DEFAULT 0,
    [QMobraS] real NULL DEFAULT 0,
    [FImprime] tinyint NULL DEFAULT 0,
    [Action] nvarchar(60) NULL,
    [IdProc_Antes] int NULL DEFAULT 0,
    [IdAlmox] int NULL DEFAULT 0,
    [tpr_filhos] real NULL DEFAULT 0,
    [Operacao] nvarchar(255) NULL,
    [Frequencia] nvarchar(60) NULL
);

CREATE TABLE [OFs_New] (
    [IdOrdem] int IDENTITY(1,1) PRIMARY KEY,
    [Num_OF] smallint NULL DEFAULT 0,
    [IdProd] int NULL DEFAULT 0,
    [TipoOF] tinyint NULL DEFAULT 0,
    [Estado] tinyint NULL DEFAULT 0,
    [IdCliente] int NULL DEFAULT 0,
    [IdOF] float NULL DEFAULT 0,
    [Prazo] datetime NULL,
    [NVProjeto] tinyint NULL DEFAULT 0,
    [SEQProjeto] tinyint NULL DEFAULT 0,
    [TFNProjeto] float NULL DEFAULT 0,
    [CCNProjeto] tinyint NULL DEFAULT 0,
    [Qtd_Pedida] float NULL DEFAULT 0,
    [Iniciadas] float NULL DEFAULT 0,
    [Iniciar] float NULL DEFAULT 0,
    [Terminadas] real NULL DEFAULT 0,
    [Prontas_Ok] real NULL DEFAULT 0,
    [Prontas_RJ] real NULL DEFAULT 0,
    [Qtd_Curso] real NULL DEFAULT 0,
    [BaixaPLAN] bit NULL DEFAULT 0,
    [Place] smallint NULL DEFAULT 0,
    [MenorFase] smallint NULL DEFAULT 0,
    [MaiorFase] smallint NULL DEFAULT 0,
    [Total_Prontas] real NULL DEFAULT 0,
    [Sem_Reservas] bit NULL DEFAULT 0,
    [ImprimiuOF] bit NULL DEFAULT 0,
    [OrigemOF] bit NULL DEFAULT 0,
    [IdProcessoAtual] int NULL DEFAULT 0,
    [QtdEstocar] real NULL DEFAULT 0,
    [UltimaDataApto] datetime NULL,
    [IdProcessoProx] int NULL DEFAULT 0,
    [OfTAG] nvarchar(60) NULL,
    [MarcarOF] bit NULL DEFAULT 0,
    [Projeto_maiorCPM] real NULL DEFAULT 0,
    [Projeto_CPM] real NULL DEFAULT 0,
    [Projeto_SaldoHoras] real NULL DEFAULT 0,
    [Projeto_HorasOF] real NULL DEFAULT 0,
    [Qtd_Faturar] float NULL DEFAULT 0,
    [IdProg] real NULL DEFAULT 0,
    [OF_Ano] int NULL DEFAULT 0,
    [ObsOF] nvarchar(max) NULL,
    [IdPRJ] int NULL DEFAULT 0,
    [Prioridade] tinyint NULL DEFAULT 0,
    [IdMDL] int NULL DEFAULT 0,
    [Resp_Criou] nvarchar(255) NULL,
    [Host_Exclusao] nvarchar(60) NULL,
    [Data_Exclusao] datetime NULL,
    [Iniciadas_Ok] real NULL DEFAULT 0,
    [Terminar_Ok] real NULL DEFAULT 0,
    [IdRNDIT] int NULL DEFAULT 0,
    [xIdPlanta] int NULL DEFAULT 0
);

CREATE TABLE [Recursos] (
    [IdSetor] int NULL DEFAULT 0,
    [CodeR] int NULL DEFAULT 0,
    [RecAP] nvarchar(60) NULL,
    [IdCCustoR] int NULL DEFAULT 0,
    [IdRec] int IDENTITY(1,1) PRIMARY KEY,
    [Local] bit NULL DEFAULT 0,
    [TipoRec] tinyint NULL DEFAULT 0,
    [Recurso] nvarchar(120) NULL,
    [TXMO] real NULL DEFAULT 0,
    [TAUX1] real NULL DEFAULT 0,
    [taux2] real NULL DEFAULT 0,
    [taux3] real NULL DEFAULT 0,
    [taux4] real NULL DEFAULT 0,
    [taux5] real NULL DEFAULT 0,
    [taux6] real NULL DEFAULT 0,
    [TaxaSETUP] real NULL DEFAULT 0,
    [TaxaMOBRA] real NULL DEFAULT 0,
    [TaxaFAB] real NULL DEFAULT 0,
    [TaxaCTRL] real NULL DEFAULT 0,
    [TaxaTRANS] real NULL DEFAULT 0,
    [ancien_taux] real NULL DEFAULT 0,
    [ancientaux2] real NULL DEFAULT 0,
    [ancien_taux3] real NULL DEFAULT 0,
    [ancien_taux4] real NULL DEFAULT 0,
    [ancien_taux5] real NULL DEFAULT 0,
    [ancien_taux6] real NULL DEFAULT 0,
    [coef_rendement] real NULL DEFAULT 0,
    [potentiel_sm] nvarchar(60) NULL,
    [type_ope] smallint NULL DEFAULT 0,
    [code_ope] int NULL DEFAULT 0,
    [remarque_poste] nvarchar(60) NULL,
    [nbre_palette] smallint NULL DEFAULT 0,
    [date_crea] datetime NULL,
    [date_rev] datetime NULL,
    [CN] nvarchar(60) NULL,
    [maint] nvarchar(60) NULL,
    [contact] nvarchar(60) NULL,
    [adresse] nvarchar(60) NULL,
    [telephone] nvarchar(60) NULL,
    [telex] nvarchar(60) NULL,
    [telecopie] nvarchar(60) NULL,
    [grpe_ste] smallint NULL DEFAULT 0,
    [nom_du_owner] nvarchar(60) NULL,
    [heure] nvarchar(60) NULL,
    [Centre_Frais] nvarchar(60) NULL,
    [Poste_Charge] nvarchar(60) NULL,
    [Tourelle] nvarchar(60) NULL,
    [Histo] bit NULL DEFAULT 0,
    [reserve] nvarchar(60) NULL,
    [Homens] int NULL DEFAULT 0,
    [FabMen] int NULL DEFAULT 0,
    [MontaMen] int NULL DEFAULT 0,
    [SegHC] real NULL DEFAULT 0,
    [TerHC] real NULL DEFAULT 0,
    [QuaHC] real NULL DEFAULT 0,
    [QuiHC] real NULL DEFAULT 0,
    [SexHC] real NULL DEFAULT 0,
    [SabHC] real NULL DEFAULT 0,
    [DomHC] real NULL DEFAULT 0,
    [TaxaDGF] real NULL DEFAULT 0,
    [TaxaDGA] real NULL DEFAULT 0,
    [TxSetupFixo] real NULL DEFAULT 0,
    [TxMaquinaFixo] real NULL DEFAULT 0,
    [TxMobraFixo] real NULL DEFAULT 0,
    [TipoRec1] tinyint NULL DEFAULT 0
);

CREATE TABLE [CEPs] (
    [IdCep] int IDENTITY(1,1) PRIMARY KEY,
    [LOG_NU_SEQUENCIAL] int NULL DEFAULT 0,
    [UFE_SG] nvarchar(60) NULL,
    [LOC_NU_SEQUENCIAL] int NULL DEFAULT 0,
    [LOG_NO] nvarchar(60) NULL,
    [LOG_NOME] nvarchar(120) NULL,
    [BAI_NU_SEQUENCIAL_INI] int NULL DEFAULT 0,
    [BAI_NU_SEQUENCIAL_FIM] int NULL DEFAULT 0,
    [CEP] nvarchar(60) NULL,
    [LOG_COMPLEMENTO] nvarchar(60) NULL,
    [LOG_TIPO_LOGRADOURO] nvarchar(120) NULL,
    [LOG_STATUS_TIPO_LOG] nvarchar(60) NULL,
    [LOG_NO_SEM_ACENTO] nvarchar(60) NULL,
    [LOG_KEY_DNE] nvarchar(60) NULL,
    [CODE_MUNICIPIO] nvarchar(60) NULL
);

CREATE TABLE [Bairros] (
    [IdBairro] int IDENTITY(1,1) PRIMARY KEY,
    [BAI_NO] nvarchar(120) NULL,
    [BAI_NO_ABREV] nvarchar(120) NULL,
    [NUM_DISTRITO] int NULL DEFAULT 0,
    [LOC_NU_SEQUENCIAL] int NULL DEFAULT 0,
    [BAI_NU_SEQUENCIAL] int NULL DEFAULT 0,
    [UFE_SG] nvarchar(60) NULL,
    [NOME_DISTRITO] nvarchar(120) NULL,
    [ZONA_DISTRITO] nvarchar(60) NULL
);

CREATE TABLE [Municipios] (
    [IdMun] int IDENTITY(1,1) PRIMARY KEY,
    [MUN_IBGE] nvarchar(60) NULL,
    [MUN_NOME] nvarchar(120) NULL,
    [MUN_UF] nvarchar(60) NULL,
    [MUN_DAC] nvarchar(60) NULL,
    [iduf] int NULL DEFAULT 0,
    [Capital] int NULL DEFAULT 0,
    [BACEN] int NULL DEFAULT 0
);

CREATE TABLE [Pacientes] (
    [IdPct] int IDENTITY(1,1) PRIMARY KEY,
    [CNES] nvarchar(60) NULL,
    [AIH] real NULL DEFAULT 0,
    [ALA] nvarchar(60) NULL,
    [ALTA] nvarchar(60) NULL,
    [ANEST] real NULL DEFAULT 0,
    [APTO] nvarchar(60) NULL,
    [ATOMED] real NULL DEFAULT 0,
    [BRO] nvarchar(60) NULL,
    [CARATAIH] nvarchar(60) NULL,
    [CARINTER] smallint NULL DEFAULT 0,
    [CART_CONV] nvarchar(60) NULL,
    [CARNE] nvarchar(60) NULL,
    [CATEG] nvarchar(60) NULL,
    [CCASAM] nvarchar(60) NULL,
    [CD_CEP] nvarchar(60) NULL,
    [CEP] nvarchar(60) NULL,
    [CLIMED] nvarchar(60) NULL,
    [CLINI] nvarchar(60) NULL,
    [CNASC] nvarchar(60) NULL,
    [CNS] nvarchar(60) NULL,
    [COD_CONV] smallint NULL DEFAULT 0,
    [CODCAT] real NULL DEFAULT 0,
    [CODCID] nvarchar(60) NULL,
    [CODMUNIC] nvarchar(60) NULL,
    [COMNC] nvarchar(60) NULL,
    [COMPL] nvarchar(60) NULL,
    [CONDICAO] real NULL DEFAULT 0,
    [CONDSEG] real NULL DEFAULT 0,
    [CPF_PAC] nvarchar(60) NULL,
    [CPFMED] nvarchar(60) NULL,
    [CPROF] nvarchar(60) NULL,
    [CR] nvarchar(60) NULL,
    [CTRECEP] nvarchar(60) NULL,
    [CTRLA] datetime NULL,
    [CTRLI] nvarchar(60) NULL,
    [CTRLP] nvarchar(60) NULL,
    [CTRLS] nvarchar(60) NULL,
    [DANO] nvarchar(60) NULL,
    [DATA_NASC] datetime NULL,
    [DATACC] datetime NULL,
    [DATACO] datetime NULL,
    [DATAINTER] datetime NULL,
    [DATASAI] datetime NULL,
    [DATAUX] nvarchar(60) NULL,
    [DEUT1] datetime NULL,
    [DEUT2] datetime NULL,
    [DEUT3] datetime NULL,
    [DEUT4] datetime NULL,
    [DIA] nvarchar(60) NULL,
    [DIASAI] nvarchar(60) NULL,
    [DIASLP] real NULL DEFAULT 0,
    [DISPO] real NULL DEFAULT 0,
    [DMES] nvarchar(60) NULL,
    [DOCNASC] nvarchar(60) NULL,
    [DREG] nvarchar(60) NULL,
    [DSUT1] datetime NULL,
    [DSUT2] datetime NULL,
    [DSUT3] datetime NULL,
    [DSUT4] datetime NULL,
    [ENDER] nvarchar(60) NULL,
    [ENFERM] nvarchar(60) NULL,
    [EST2] nvarchar(60) NULL,
    [ESTADO] real NULL DEFAULT 0,
    [ESTCI] nvarchar(60) NULL,
    [ESTUT1] real NULL DEFAULT 0,
    [ESTUT2] real NULL DEFAULT 0,
    [ESTUT3] real NULL DEFAULT 0,
    [ESTUT4] real NULL DEFAULT 0,
    [FNE] nvarchar(60) NULL,
    [FONETRA] nvarchar(60) NULL,
    [GINPS] nvarchar(60) NULL,
    [GRUPO] real NULL DEFAULT 0,
    [HOJETUR] datetime NULL,
    [HRA] nvarchar(60) NULL,
    [IDAD] nvarchar(60) NULL,
    [IDENT] nvarchar(60) NULL,
    [INFEC] nvarchar(60) NULL,
    [LEITO] nvarchar(60) NULL,
    [LIBER] nvarchar(60) NULL,
    [LOCL] nvarchar(60) NULL,
    [LOCN] nvarchar(60) NULL,
    [LOCTRAB] nvarchar(60) NULL,
    [LOGRA] nvarchar(60) NULL,
    [LNASC] nvarchar(60) NULL,
    [FNASC] nvarchar(60) NULL,
    [MAE] nvarchar(60) NULL,
    [MEDIREQ] nvarchar(120) NULL,
    [MESUTI] nvarchar(60) NULL,
    [MUNIC] nvarchar(60) NULL,
    [NACIO] smallint NULL DEFAULT 0,
    [NCIO] nvarchar(60) NULL,
    [NCON] nvarchar(60) NULL,
    [NCPT] nvarchar(60) NULL,
    [NFOLHA] nvarchar(60) NULL,
    [NLIVRO] nvarchar(60) NULL,
    [NOINF] nvarchar(60) NULL,
    [NOME] nvarchar(120) NULL,
    [NOMESOCIAL] nvarchar(120) NULL,
    [NOMECON] nvarchar(120) NULL,
    [NOMEF] nvarchar(120) NULL,
    [NOMEPROC] nvarchar(120) NULL,
    [NOMESEGU] nvarchar(120) NULL,
    [NPROC] real NULL DEFAULT 0,
    [NPROC2] real NULL DEFAULT 0,
    [NPSM] nvarchar(60) NULL,
    [NPULSEIRA] smallint NULL DEFAULT 0,
    [NREG] real NULL DEFAULT 0,
    [NUM] nvarchar(60) NULL,
    [OBS] nvarchar(max) NULL,
    [OBSFICH] nvarchar(max) NULL,
    [OBSPAC] nvarchar(max) NULL,
    [OBSR] nvarchar(max) NULL,
    [OUTDOC] nvarchar(60) NULL,
    [PACCPF] nvarchar(60) NULL,
    [PAI] nvarchar(60) NULL,
    [PEDLP] nvarchar(60) NULL,
    [PERMU] real NULL DEFAULT 0,
    [PERMUTI] real NULL DEFAULT 0,
    [PERSC] real NULL DEFAULT 0,
    [PISS] nvarchar(60) NULL,
    [QTBE] real NULL DEFAULT 0,
    [QTCC] real NULL DEFAULT 0,
    [QTPROC] real NULL DEFAULT 0,
    [QTLEIHJ] real NULL DEFAULT 0,
    [QTUT] real NULL DEFAULT 0,
    [QUAIN] nvarchar(60) NULL,
    [RG] nvarchar(60) NULL,
    [SCPROF] nvarchar(60) NULL,
    [SEX] nvarchar(60) NULL,
    [TOTPERM] real NULL DEFAULT 0,
    [TOTPUT1] real NULL DEFAULT 0,
    [TOTPUT2] real NULL DEFAULT 0,
    [TOTPUT3] real NULL DEFAULT 0,
    [TOTPUT4] real NULL DEFAULT 0,
    [UTI_I] real NULL DEFAULT 0,
    [UTI_MA] real NULL DEFAULT 0,
    [UTI_ALTA] real NULL DEFAULT 0,
    [UF] nvarchar(60) NULL,
    [Prontuario] nvarchar(60) NULL,
    [Tipo_Doc] tinyint NULL DEFAULT 0,
    [COD_LOGR] nvarchar(60) NULL,
    [Doc] nvarchar(60) NULL,
    [RACA] nvarchar(60) NULL,
    [Sexo] nvarchar(60) NULL,
    [Civil] nvarchar(60) NULL,
    [DataCAD] datetime NULL,
    [RespCAD] nvarchar(255) NULL,
    [LastIdInt] int NULL DEFAULT 0,
    [LastIdAla] int NULL DEFAULT 0,
    [Etnia] int NULL DEFAULT 0,
    [DDD] nvarchar(60) NULL
);

CREATE TABLE [NatFiscal] (
    [IdNat] int IDENTITY(1,1) PRIMARY KEY,
    [CodNatF] int NULL DEFAULT 0,
    [Natureza] nvarchar(60) NULL,
    [Finalidade] nvarchar(120) NULL,
    [IdTDoc] int NULL DEFAULT 0,
    [C_ICMS] tinyint NULL DEFAULT 0,
    [C_IPI] tinyint NULL DEFAULT 0,
    [R_ICM] bit NULL DEFAULT 0,
    [Evcto] bit NULL DEFAULT 0,
    [TipoPF] tinyint NULL DEFAULT 0,
    [CFOP_Obs] nvarchar(max) NULL,
    [CFOP_fora] nvarchar(60) NULL,
    [PR_ICM] real NULL DEFAULT 0,
    [C_PIS] tinyint NULL DEFAULT 0,
    [C_COFINS] tinyint NULL DEFAULT 0,
    [C_ISS] tinyint NULL DEFAULT 0,
    [P_PIS] real NULL DEFAULT 0,
    [P_COFINS] real NULL DEFAULT 0,
    [P_ISS] real NULL DEFAULT 0,
    [Ver_Compras] bit NULL DEFAULT 0,
    [Ver_Vendas] bit NULL DEFAULT 0,
    [C2I_ICMS] tinyint NULL DEFAULT 0,
    [C2I_IPI] tinyint NULL DEFAULT 0,
    [C2I_PIS] tinyint NULL DEFAULT 0,
    [C2I_COFINS] tinyint NULL DEFAULT 0,
    [C2I_ISS] tinyint NULL DEFAULT 0,
    [C2R_ICMS] tinyint NULL DEFAULT 0,
    [C2R_IPI] tinyint NULL DEFAULT 0,
    [C2R_PIS] tinyint NULL DEFAULT 0,
    [C2R_COFINS] tinyint NULL DEFAULT 0,
    [C2R_ISS] tinyint NULL DEFAULT 0,
    [CodNatFCigam] nvarchar(60) NULL,
    [P_Substituicao] real NULL DEFAULT 0,
    [P_SubstAI] real NULL DEFAULT 0,
    [P_SubstribMVA] real NULL DEFAULT 0,
    [P_SubstribtAI] real NULL DEFAULT 0,
    [P_Reducao] real NULL DEFAULT 0,
    [P_Icms] real NULL DEFAULT 0,
    [P_Mobra] real NULL DEFAULT 0,
    [DataMdf] datetime NULL,
    [InscritoIEST] bit NULL DEFAULT 0,
    [Fator_Mobra] real NULL DEFAULT 0,
    [Fator_Insumo] real NULL DEFAULT 0,
    [VEstoque] tinyint NULL DEFAULT 0,
    [OK_CFOPitem] tinyint NULL DEFAULT 0,
    [Ctrl_Terceiros] tinyint NULL DEFAULT 0,
    [CodNatF1] smallint NULL DEFAULT 0,
    [Descritivo] nvarchar(120) NULL,
    [P_RetPIS] real NULL DEFAULT 0,
    [P_RetCOFINS] real NULL DEFAULT 0,
    [OK_Pdv] tinyint NULL DEFAULT 0,
    [Fatura_RPisCofins] tinyint NULL DEFAULT 0,
    [Calc_APImposto] tinyint NULL DEFAULT 0,
    [PIS_cEnq] int NULL DEFAULT 0,
    [OK_CMPL] tinyint NULL DEFAULT 0,
    [ATotal_Tributos] real NULL DEFAULT 0,
    [Carencia] int NULL DEFAULT 0,
    [Ctrl_DeTerceiros] tinyint NULL DEFAULT 0,
    [F_PISCOFINS] tinyint NULL DEFAULT 0,
    [eItemNF] tinyint NULL DEFAULT 0,
    [Codigo] nvarchar(60) NULL,
    [Saida] bit NULL DEFAULT 0,
    [TXT] nvarchar(120) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [Saída] AS ([Saida])
);

CREATE TABLE [IPI] (
    [IdIPI] int IDENTITY(1,1) PRIMARY KEY,
    [NCM] nvarchar(60) NULL,
    [Descricao] nvarchar(120) NULL,
    [IPI] real NULL DEFAULT 0,
    [aPisCofins_Ret] bit NULL DEFAULT 0,
    [APIS] real NULL DEFAULT 0,
    [ACOFINS] real NULL DEFAULT 0,
    [AISS] real NULL DEFAULT 0,
    [Ativo] bit NULL DEFAULT 0,
    [RSI_IPI] tinyint NULL DEFAULT 0,
    [RSNI_IPI] tinyint NULL DEFAULT 0,
    [RE_IPI] tinyint NULL DEFAULT 0,
    [PSI_IPI] real NULL DEFAULT 0,
    [PSNI_IPI] real NULL DEFAULT 0,
    [Udatamod] datetime NULL,
    [QPrds] int NULL DEFAULT 0,
    [PCont_Prev] real NULL DEFAULT 0,
    [OperaIPI] nvarchar(255) NULL,
    [ATotal_Tributos] real NULL DEFAULT 0,
    [ValidoSEFAZ] bit NULL DEFAULT 0,
    [DataSEFAZ] datetime NULL,
    [aPis_Rec] real NULL DEFAULT 0,
    [aCofins_Rec] real NULL DEFAULT 0,
    [xCEST] nvarchar(60) NULL,
    [PrazoSEFAZ] datetime NULL,
    [uTrib] nvarchar(60) NULL,
    [IIA_NACFED] real NULL DEFAULT 0,
    [IIA_UF] real NULL DEFAULT 0,
    [IIA_MUNI] real NULL DEFAULT 0
);

CREATE TABLE [Usuarios] (
    [IdUser] int IDENTITY(1,1) PRIMARY KEY,
    [Registro] nvarchar(60) NULL,
    [Nome] nvarchar(120) NULL,
    [RegName] nvarchar(255) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [pwrd] nvarchar(255) NULL,
    [EmailU] nvarchar(120) NULL,
    [Libera_precos] bit NULL DEFAULT 0,
    [VendasFLAGS] nvarchar(60) NULL,
    [EngenhariaFLAGS] nvarchar(60) NULL,
    [PcpFLAGS] nvarchar(60) NULL,
    [ComprasFLAGS] nvarchar(60) NULL,
    [FaturamentoFLAGS] nvarchar(60) NULL,
    [RhFLAGS] nvarchar(60) NULL,
    [FinanceiroFLAGS] nvarchar(60) NULL,
    [QualidadeFLAGS] nvarchar(60) NULL,
    [FiscalFLAGS] nvarchar(60) NULL,
    [FoneU01] nvarchar(60) NULL,
    [Ativo] tinyint NULL DEFAULT 0,
    [Via_acesso] tinyint NULL DEFAULT 0,
    [session] nvarchar(255) NULL,
    [pCompras] nvarchar(60) NULL,  -- demo column: the entity maps it, the real table probably lacks it
    [Senha] nvarchar(255) NULL
);

CREATE TABLE [Kardex] (
    [IdKardex] int IDENTITY(1,1) PRIMARY KEY,
    [IdRec] int NULL DEFAULT 0,
    [IdProd] int NULL DEFAULT 0,
    [NºLote] int NULL DEFAULT 0,
    [IdNFK] int NULL DEFAULT 0,
    [Flag_Mov] smallint NULL DEFAULT 0,
    [Fornecedor] nvarchar(120) NULL,
    [Documento] nvarchar(120) NULL,
    [Data] datetime NULL,
    [DATE_LCTO] datetime NULL,
    [Qtd] float NULL DEFAULT 0,
    [Saldo] float NULL DEFAULT 0,
    [NO_CC] int NULL DEFAULT 0,
    [IdResK] int NULL DEFAULT 0,
    [Unidade] nvarchar(60) NULL,
    [Preço] money NULL DEFAULT 0,
    [PMPk] money NULL DEFAULT 0,
    [ICMk] real NULL DEFAULT 0,
    [Preço Médio] money NULL DEFAULT 0,
    [Project] int NULL DEFAULT 0,
    [Operador] nvarchar(255) NULL
);

-- A sub-lot is balanced from the stock-card lines that name it, found through its receipt
-- line, and listed by receipt, product and inventory: without these each reads a whole table.
CREATE INDEX [IX_Kardex_NO_CC] ON [Kardex] ([NO_CC]);
CREATE INDEX [IX_Kardex_IdRec] ON [Kardex] ([IdRec]);
CREATE INDEX [IX_Kardex_IdProd] ON [Kardex] ([IdProd]);
CREATE INDEX [IX_Kardex_SubLote_IdRec] ON [Kardex_SubLote] ([IdRec]);
-- Count lines by inventory, and by label within one: a terminal's count adds no line when
-- the label has one, and on SQL Server holds just that label's key range while it checks.
CREATE INDEX [IX_Inventário_IdDI] ON [Inventário] ([IdDI], [IdUD], [IdKSL]);

CREATE TABLE [NFs] (
    [IdNF] int IDENTITY(1,1) PRIMARY KEY,
    [NF] int NULL DEFAULT 0,
    [Serie] real NULL DEFAULT 0,  -- a number: the purchase-order look-up reads it as one
    [Emissao] datetime NULL,
    [IdPess] int NULL DEFAULT 0,
    [NFe_chave] nvarchar(255) NULL,
    [Emissão] AS ([Emissao])
);

CREATE TABLE [NFs_Itens] (
    [IdItemNF] int IDENTITY(1,1) PRIMARY KEY,
    [IdNF] int NULL DEFAULT 0,
    [IdNat] int NULL DEFAULT 0,
    [IdPeça] int NULL DEFAULT 0,
    [cProd] nvarchar(60) NULL,
    [XProd] nvarchar(120) NULL,
    [uCom] nvarchar(60) NULL,
    [qCom] float NULL DEFAULT 0,
    [vUnCom] float NULL DEFAULT 0,
    [vProd] money NULL DEFAULT 0,
    [pIPI] real NULL DEFAULT 0,
    [vlIpi] money NULL DEFAULT 0,
    [pICMS] real NULL DEFAULT 0,
    [xCFOP] nvarchar(60) NULL
);

CREATE TABLE [Recebimento] (
    [IdRec] int IDENTITY(1,1) PRIMARY KEY,
    [IdItemP] int NULL DEFAULT 0,
    [IdNF] int NULL DEFAULT 0,
    [IdItemNFx] int NULL DEFAULT 0,
    [QTDrc] float NULL DEFAULT 0,
    [QTDap] float NULL DEFAULT 0,
    [QTDrj] float NULL DEFAULT 0,
    [DataR] datetime NULL,
    [Documento] nvarchar(120) NULL,
    [Lote] int NULL DEFAULT 0,  -- a number: the receipts list reads it as one
    [No_de_CC] nvarchar(60) NULL,
    [Operador] nvarchar(255) NULL,
    [Lote_fornecedor] nvarchar(120) NULL,
    [Lote_datav] datetime NULL,
    [Lote_Fabricante] nvarchar(60) NULL,
    [PrecoR] money NULL DEFAULT 0,
    [PaR] float NULL DEFAULT 0,
    [Conteudo] real NULL DEFAULT 0,
    [DataEM] datetime NULL,
    [VLIpi] money NULL DEFAULT 0,
    [DataM] datetime NULL,
    [HideR] bit NULL DEFAULT 0
);

CREATE TABLE [Itens Pedido] (
    [IdItemP] int IDENTITY(1,1) PRIMARY KEY,
    [IdPedido] int NULL DEFAULT 0,
    [PecaId] int NULL DEFAULT 0,
    [IdProd] int NULL DEFAULT 0,
    [Descricao] nvarchar(120) NULL,
    [UN] nvarchar(60) NULL,
    [Qtde] float NULL DEFAULT 0,
    [QtdeNF] float NULL DEFAULT 0,
    [Debito] float NULL DEFAULT 0,
    [Contem] float NULL DEFAULT 0,
    [ContemNF] float NULL DEFAULT 0,
    [Preco] float NULL DEFAULT 0,
    [Preço] money NULL DEFAULT 0,
    [PrecoNF] float NULL DEFAULT 0,
    [IPI] real NULL DEFAULT 0,
    [PE_AICms] real NULL DEFAULT 0,
    [num_LoteNF] nvarchar(60) NULL,
    [datav_LoteNF] datetime NULL,
    [DataItem] datetime NULL,
    [Canc_IP] tinyint NULL DEFAULT 0,
    [OperaCIP] nvarchar(255) NULL
);

CREATE TABLE [Itens Nota] (
    [IdItem] int IDENTITY(1,1) PRIMARY KEY,
    [IdNota] int NULL DEFAULT 0,
    [IdPeça] int NULL DEFAULT 0,
    [Nfe_nItem] int NULL DEFAULT 0,
    [Qtde] float NULL DEFAULT 0
);

CREATE TABLE [Notas] (
    [IdNota] int IDENTITY(1,1) PRIMARY KEY,
    [NotaNº] nvarchar(20) NULL,  -- read as text by the unit audit
    [NFe_Status] int NULL DEFAULT 0,  -- the NF-e status code (100 authorised, 101 cancelled)
    [IdPess] int NULL DEFAULT 0,
    [Emissao] datetime NULL
);

CREATE TABLE [ItensNF_Volumes] (
    [IdUdV] int IDENTITY(1,1) PRIMARY KEY,
    [IdUser] int NULL DEFAULT 0,
    [IdPess] int NULL DEFAULT 0,
    [DataMvto] datetime NULL,
    [OperadorUD] nvarchar(255) NULL,
    [QtdeUD] int NULL DEFAULT 0,
    [QtdeSaldo] float NULL DEFAULT 0,
    [TLib] int NULL DEFAULT 0
);

CREATE TABLE [ContatosFJ] (
    [IdCTatoFJ] int IDENTITY(1,1) PRIMARY KEY,
    [IdPess] int NULL DEFAULT 0,
    [NOME] nvarchar(120) NULL,
    [TEL] nvarchar(60) NULL,
    [FAX] nvarchar(60) NULL,
    [EmailC] nvarchar(120) NULL
);

CREATE TABLE [Reservas] (
    [IdRes] int IDENTITY(1,1) PRIMARY KEY,
    [IdMat] int NULL DEFAULT 0,
    [IdPai] int NULL DEFAULT 0,
    [IdPRJ] int NULL DEFAULT 0,
    [Projeto] int NULL DEFAULT 0,
    [Uso] float NULL DEFAULT 0,
    [Consumo] float NULL DEFAULT 0,
    [Requisitou] float NULL DEFAULT 0,
    [Reserva] float NULL DEFAULT 0
);

CREATE TABLE [Projetos] (
    [IdPRJ] int IDENTITY(1,1) PRIMARY KEY,
    [Projeto] int NULL DEFAULT 0,
    [IdProdP] int NULL DEFAULT 0
);

CREATE TABLE [Regua] (
    [IdRegua] int IDENTITY(1,1) PRIMARY KEY,
    [IdProd] int NULL DEFAULT 0,
    [TxT2] int NULL DEFAULT 0
);

CREATE TABLE [DataInv] (
    [IdDI] int IDENTITY(1,1) PRIMARY KEY,
    [DataInv] datetime NULL,
    [Consolida] int NULL DEFAULT 0,
    [Num_livro] nvarchar(60) NULL  -- the inventory book number, read as text
);

CREATE TABLE [PedVenda] (
    [IdPV] int IDENTITY(1,1) PRIMARY KEY,
    [IdPedido] int NULL DEFAULT 0,
    [IdPeça] int NULL DEFAULT 0,
    [Qtde] float NULL DEFAULT 0,
    [Preco] money NULL DEFAULT 0
);

CREATE TABLE [Programas] (
    [IdPrograma] int IDENTITY(1,1) PRIMARY KEY,
    [IdPeça] int NULL DEFAULT 0,
    [DataEntrega] datetime NULL,
    [Qtde] float NULL DEFAULT 0
);

CREATE TABLE [ProgramaNovo] (
    [IdPN] int IDENTITY(1,1) PRIMARY KEY,
    [IdPeça] int NULL DEFAULT 0,
    [DataEntrega] datetime NULL,
    [Qtde] float NULL DEFAULT 0
);

CREATE TABLE [Peças_Log] (
    [IdLog] int IDENTITY(1,1) PRIMARY KEY,
    [IdPeça] int NULL DEFAULT 0,
    [DataLog] datetime NULL,
    [Operador] nvarchar(255) NULL,
    [Alteracao] nvarchar(60) NULL
);

CREATE TABLE [Reajuste] (
    [IdReajuste] int IDENTITY(1,1) PRIMARY KEY,
    [IdPeça] int NULL DEFAULT 0,
    [DataReajuste] datetime NULL,
    [PrecoAnterior] money NULL DEFAULT 0,
    [PrecoNovo] money NULL DEFAULT 0
);

-- Units reach their price row through its accented key, are gathered by volume, and
-- volumes are listed with their customer: without these the joins read whole tables.
CREATE INDEX [IX_Peças_IdPeça] ON [Peças] ([IdPeça]);
CREATE INDEX [IX_ItensNF_UDs_IdUdV] ON [ItensNF_UDs] ([IdUdV]);
-- A barcode names one unit. Units without one (NULL or empty) are outside the index: SQL
-- Server would count every NULL as the same code.
CREATE UNIQUE INDEX [UX_ItensNF_UDs_Cod128] ON [ItensNF_UDs] ([Cod128]) WHERE [Cod128] IS NOT NULL AND [Cod128] <> '';
CREATE INDEX [IX_ItensNF_Volumes_IdPess] ON [ItensNF_Volumes] ([IdPess]);

-- The inventory page counter names the count table without its accent.
GO
CREATE VIEW [Inventario] AS SELECT * FROM [Inventário];
GO
